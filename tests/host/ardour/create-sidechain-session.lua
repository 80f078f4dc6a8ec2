-- ardour7-lua create-sidechain-session.lua DIR NAME BPM VST3_UID [trigger]
-- A 48 kHz session (the Dummy backend) at BPM in 4/4 with a stereo track
-- "kick" that feeds only side-chains (not the master bus), and two stereo
-- tracks (with a MIDI input each, as in create-session.lua) that run Varnel
-- into the master bus, the LV2 and the VST3, each with a side-chain input
-- connected to the kick's outputs. With "trigger": instead, two stereo
-- tracks "lv2-trigger" and "vst3-trigger" running Varnel into the master
-- bus without a side-chain (their trigger hears their own input). Ardour itself sizes the side-chain input
-- and maps it to the plug-in's side-chain ports (in both formats: the LV2's
-- are marked lv2:isSideChain); this prints, for each insert, the I/O Ardour
-- sees and the side-chain input's port count ("io TRACK: ...", see
-- plugin-io.lua), for the test to check.
io.stdout:setvbuf("line")
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "plugin-io.lua")
local dir, name, bpm, vst3, trigger = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5] == "trigger"
assert(dir and name and bpm and vst3, "use: create-sidechain-session.lua DIR NAME BPM VST3_UID")
assert(create_session(dir, name, 48000), "cannot create the session in " .. dir)

local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)

local function newTrack(trackName)
	local track = Session:new_audio_track(2, 2, nil, 1, trackName, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front()
	assert(track and track:name() == trackName, "cannot add the track " .. trackName)
	track:output():disconnect_all(nil)
	return track
end

if trigger then
	for _, t in ipairs({ { "lv2-trigger", "Varnel", ARDOUR.PluginType.LV2 }, { "vst3-trigger", vst3, ARDOUR.PluginType.VST3 } }) do
		local track = newTrack(t[1])
		local out = track:output()
		out:connect(out:audio(0), "Master/audio_in 1", nil)
		out:connect(out:audio(1), "Master/audio_in 2", nil)
		local plugin = ARDOUR.LuaAPI.new_plugin(Session, t[2], t[3], "")
		assert(not plugin:isnil(), "Ardour does not find Varnel for " .. t[1])
		assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add Varnel to " .. t[1])
	end
	Session:save_state("", false, false, false, false, false)
	print("created " .. dir)
	os.exit(0)
end

newTrack("kick")

local tracks = {
	{ "lv2-sidechain", "Varnel", ARDOUR.PluginType.LV2 },
	{ "vst3-sidechain", vst3, ARDOUR.PluginType.VST3 },
}
for _, t in ipairs(tracks) do
	local track = newTrack(t[1])
	local out = track:output()
	out:connect(out:audio(0), "Master/audio_in 1", nil)
	out:connect(out:audio(1), "Master/audio_in 2", nil)
	assert(track:input():add_port("", nil, ARDOUR.DataType("midi")) == 0, "cannot add a MIDI input to " .. t[1])
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, t[2], t[3], "")
	assert(not plugin:isnil(), "Ardour does not find Varnel for " .. t[1])
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add Varnel to " .. t[1])

	local insert = plugin:to_insert()
	assert(track:add_sidechain(plugin), "cannot add a side-chain to " .. t[1])
	local sidechain = insert:sidechain_input()
	local ports = sidechain:n_ports():n_audio()
	for c = 0, math.min(ports, 2) - 1 do
		assert(sidechain:connect(sidechain:audio(c), "kick/audio_out " .. (c + 1), nil) == 0,
			"cannot connect the side-chain of " .. t[1])
	end
	print("io " .. t[1] .. ": " .. plugin_io(insert) .. ", side-chain input of " .. ports .. " ports")
end

Session:save_state("", false, false, false, false, false)
print("created " .. dir)
-- Straight out: this version's session teardown crashes now and then.
os.exit(0)

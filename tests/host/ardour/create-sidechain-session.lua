-- ardour7-lua create-sidechain-session.lua DIR NAME BPM VST3_UID
-- A 48 kHz session (the Dummy backend) at BPM in 4/4 with a stereo track
-- "kick" that feeds only side-chains (not the master bus), and two stereo
-- tracks (with a MIDI input each, as in create-session.lua) that run Varnel
-- into the master bus, the LV2 and the VST3, each with a side-chain input
-- connected to the kick's outputs and mapped to the plug-in's side-chain
-- inputs (its third and fourth).
io.stdout:setvbuf("line")
local dir, name, bpm, vst3 = arg[1], arg[2], tonumber(arg[3]), arg[4]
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

newTrack("kick")

local audio = ARDOUR.DataType("audio")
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
	-- The side-chain input comes with one port; the kick is stereo.
	assert(sidechain:add_port("", nil, audio) == 0, "cannot add a side-chain port on " .. t[1])
	for c = 0, 1 do
		assert(sidechain:connect(sidechain:audio(c), "kick/audio_out " .. (c + 1), nil) == 0,
			"cannot connect the side-chain of " .. t[1])
	end
	-- The track's two channels to the main input, the side-chain's two to
	-- the plug-in's side-chain.
	local pins = ARDOUR.ChanMapping()
	for c = 0, 3 do
		pins:set(audio, c, c)
	end
	insert:set_input_map(0, pins)
end

Session:save_state("", false, false, false, false, false)
print("created " .. dir)
-- Straight out: this version's session teardown crashes now and then.
os.exit(0)

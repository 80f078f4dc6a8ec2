-- ardour7-lua create-session.lua DIR NAME BPM VST3_UID [PRESET LABELS]
-- A 48 kHz session (the Dummy backend) at BPM in 4/4, with four stereo tracks
-- (and a MIDI input each) that run Varnel into the master bus: the LV2 and the
-- VST3, each once with its default pattern and once for a pattern set in the
-- saved state. Prints the I/O Ardour sees on each insert ("io TRACK: ...",
-- see plugin-io.lua). With PRESET (a label of Ardour's preset menu): two more
-- tracks, "lv2-preset" and "vst3-preset", on whose plug-in Ardour loads that
-- preset (the LV2's from its bundle, the VST3's from its program list); prints
-- how many of the labels in the file LABELS (one a line) Ardour lists for
-- each ("presets TRACK: FOUND of N").
io.stdout:setvbuf("line")
dofile(debug.getinfo(1, "S").source:match("^@(.*/)") .. "plugin-io.lua")
local dir, name, bpm, vst3, preset, labels = arg[1], arg[2], tonumber(arg[3]), arg[4], arg[5], arg[6]
assert(dir and name and bpm and vst3, "use: create-session.lua DIR NAME BPM VST3_UID [PRESET LABELS]")
assert(not preset or labels, "use: create-session.lua DIR NAME BPM VST3_UID [PRESET LABELS]")
assert(create_session(dir, name, 48000), "cannot create the session in " .. dir)

local map = Temporal.TempoMap.fetch_writable()
map:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(map)

-- The LV2 by its name, the VST3 by the id its scan found.
local tracks = {
	{ "lv2-default", "Varnel", ARDOUR.PluginType.LV2 },
	{ "lv2-pattern", "Varnel", ARDOUR.PluginType.LV2 },
	{ "vst3-default", vst3, ARDOUR.PluginType.VST3 },
	{ "vst3-pattern", vst3, ARDOUR.PluginType.VST3 },
}
if preset then
	tracks[#tracks + 1] = { "lv2-preset", "Varnel", ARDOUR.PluginType.LV2 }
	tracks[#tracks + 1] = { "vst3-preset", vst3, ARDOUR.PluginType.VST3 }
end
for _, t in ipairs(tracks) do
	local track = Session:new_audio_track(2, 2, nil, 1, t[1], ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front()
	assert(track and track:name() == t[1], "cannot add the track " .. t[1])
	-- Connected here: the session connects new tracks later, on a thread of its own.
	local out = track:output()
	out:disconnect_all(nil)
	out:connect(out:audio(0), "Master/audio_in 1", nil)
	out:connect(out:audio(1), "Master/audio_in 2", nil)
	-- A MIDI input too: Ardour sends its time position to a plug-in's MIDI
	-- port only when the track has MIDI for that port; on a track of audio
	-- alone the plug-in hears of no tempo or position at all.
	assert(track:input():add_port("", nil, ARDOUR.DataType("midi")) == 0, "cannot add a MIDI input to " .. t[1])
	local plugin = ARDOUR.LuaAPI.new_plugin(Session, t[2], t[3], "")
	assert(not plugin:isnil(), "Ardour does not find Varnel for " .. t[1])
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "cannot add Varnel to " .. t[1])
	print("io " .. t[1] .. ": " .. plugin_io(plugin:to_insert()))
	if t[1]:match("-preset$") then
		local loaded = plugin:to_insert():plugin(0)
		local found, count = 0, 0
		for label in io.lines(labels) do
			count = count + 1
			if loaded:preset_by_label(label) then
				found = found + 1
			end
		end
		print("presets " .. t[1] .. ": " .. found .. " of " .. count)
		local record = loaded:preset_by_label(preset)
		assert(record, "Ardour lists no preset " .. preset .. " for " .. t[1])
		assert(loaded:load_preset(record), "Ardour cannot load the preset " .. preset .. " on " .. t[1])
	end
end

Session:save_state("", false, false, false, false, false)
print("created " .. dir)
-- Straight out: this version's session teardown crashes now and then.
os.exit(0)

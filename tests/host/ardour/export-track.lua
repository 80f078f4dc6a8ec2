-- ardour7-lua export-track.lua DIR NAME TRACK OUT_DIR PRESET_ID [FROM FILE_NAME]
-- Loads the session, mutes every track but TRACK (and "kick", which feeds
-- side-chains, not the master bus) and exports the master bus
-- over the session range (or from sample FROM to its end) to
-- OUT_DIR/TRACK.wav (or FILE_NAME.wav) with the export preset PRESET_ID.
io.stdout:setvbuf("line")
local dir, name, only, out, preset = arg[1], arg[2], arg[3], arg[4], arg[5]
local from, file = tonumber(arg[6] or ""), arg[7] or only
assert(dir and name and only and out and preset, "use: export-track.lua DIR NAME TRACK OUT_DIR PRESET_ID")
assert(load_session(dir, name), "cannot load the session in " .. dir)

local found = false
for track in Session:get_tracks():iter() do
	-- "kick" feeds side-chains only: muted, it would feed them silence.
	local keep = track:name() == only or track:name() == "kick"
	found = found or keep
	track:mute_control():set_value(keep and 0 or 1, PBD.GroupControlDisposition.NoGroup)
end
assert(found, "no track " .. only)

-- A global, never collected: this version's export object crashes when it is
-- destroyed.
exporter = Session:simple_export()
exporter:set_folder(out)
exporter:set_name(file)
exporter:set_range(from or Session:current_start_sample(), Session:current_end_sample())
assert(exporter:set_preset(preset), "no export preset " .. preset)
assert(exporter:run_export(), "the export failed")
print("exported " .. only)
os.exit(0)

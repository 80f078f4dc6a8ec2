-- Loaded by the session scripts: the audio I/O Ardour sees on a plug-in insert,
-- as one line, for example "2 in + 2 side-chain / 2 out, input map 0 1 - -".
-- Inputs are the plug-in's own ports, split by whether Ardour describes them
-- as a side-chain; the input map lists, for each input port, the insert's
-- buffer Ardour feeds it ("-": none, the port gets silence).
function plugin_io(insert)
	local audio = ARDOUR.DataType("audio")
	local plugin = insert:plugin(0)
	local inputs = insert:natural_input_streams():n_audio()
	local main, sidechain = 0, 0
	local map = insert:input_map(0)
	local pins = {}
	for i = 0, inputs - 1 do
		if plugin:describe_io_port(audio, true, i).is_sidechain then
			sidechain = sidechain + 1
		else
			main = main + 1
		end
		local from = map:get(audio, i)
		pins[#pins + 1] = from == ARDOUR.ChanMapping.Invalid and "-" or tostring(from)
	end
	return string.format("%d in + %d side-chain / %d out, input map %s", main, sidechain,
		insert:natural_output_streams():n_audio(), table.concat(pins, " "))
end

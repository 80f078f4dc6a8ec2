# cmake -DVARNEL=PROGRAM -DHELP2MAN=PROGRAM -DGZIP=PROGRAM -DOUT=FILE.1.gz -P ManPage.cmake
#
# The `varnel` tool's manual page, made by Debian's help2man from the tool's
# own `--help` and `--version`, with a section COMMANDS that holds each
# command's own help (`varnel help COMMAND`, the commands read from the tool's
# help), and compressed as Debian keeps manual pages.

cmake_minimum_required(VERSION 3.22)

foreach(variable VARNEL HELP2MAN GZIP OUT)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "ManPage.cmake needs -D${variable}=...")
    endif()
endforeach()

# Text as roff shows it verbatim between .nf and .fi.
function(roff_verbatim text result)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${result} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${VARNEL}" --help OUTPUT_VARIABLE tool_help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${VARNEL} --help failed (${status})")
endif()
# The command names: the indented first words of the lines under "Subcommands:".
string(REGEX MATCH "\nSubcommands:\n(([ ]+[a-z]+[^\n]*\n)+)" listing "${tool_help}")
string(REGEX MATCHALL "\n[ ]+[a-z]+" names "\n${CMAKE_MATCH_1}")
set(include "[COMMANDS]\n")
foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    if(name STREQUAL "help")
        continue()
    endif()
    execute_process(COMMAND "${VARNEL}" help "${name}" OUTPUT_VARIABLE text RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${VARNEL} help ${name} failed (${status})")
    endif()
    roff_verbatim("${text}" text)
    string(APPEND include ".SS ${name}\n.nf\n${text}.fi\n")
endforeach()
if(NOT names)
    message(FATAL_ERROR "no commands found in the help of ${VARNEL}:\n${tool_help}")
endif()
string(APPEND include "[SEE ALSO]\n.BR varnel\\-standalone (1)\n")

get_filename_component(work "${OUT}" DIRECTORY)
string(REGEX REPLACE "\\.gz$" "" page "${OUT}")
file(WRITE "${work}/varnel.h2m" "${include}")
execute_process(
    COMMAND "${HELP2MAN}" --no-info --section=1 --source=Varnel
            "--name=pattern tools for the Varnel rhythmic gate"
            "--include=${work}/varnel.h2m" "--output=${page}" "${VARNEL}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${VARNEL} (${status})")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${page}")
endif()

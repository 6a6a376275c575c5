# kqcmd ends as the console does: non-zero after a command that left the
# engine unable to write a file (3) or that refused a command item (4),
# zero otherwise. Every run uses a data folder of this test's own.
set(root ${WORK}/kqcmd_status)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
set(ENV{PROGRAMDATA} ${root})
set(folder ${root}/Garrow/VelakQ_Win32)

function(expect_run expected_rc pattern)
  execute_process(COMMAND ${KQCMD} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 60)
  if(NOT rc STREQUAL "${expected_rc}")
    message(FATAL_ERROR "kqcmd ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "kqcmd ${ARGN}: no \"${pattern}\" in\n${out}")
  endif()
endfunction()

# The first start writes the defaults and ends the process with 1.
expect_run(1 "Configuration file is setting to standard values" -VERSION)
expect_run(0 "V1" -VERSION)
expect_run(4 "Refused item R0: out of range 1..63" -SETCONFIG=R0)
expect_run(4 "Unknown command" -VERSION -SETCONFIG=Z1 -VERSION)
expect_run(0 "IpAddress   \\[I\\] : 127.0.0.10" -SETCONFIG=I127.0.0.10)
# A log planted as a link is never written through: the command answers,
# and says it could not write.
file(CREATE_LINK ${root}/elsewhere ${folder}/VelaX.Log SYMBOLIC)
expect_run(3 "Cannot write ${folder}/VelaX.Log" -SETCONFIG=I127.0.0.11)
file(REMOVE_RECURSE ${root})

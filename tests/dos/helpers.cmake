# SPDX-License-Identifier: MIT
# The DOSBox tests' helpers: small .COM programs written in assembly, laid out by the
# .COM linker script of the MS-DOS build (platform/dos/CMakeLists.txt includes this file).
option(PB_DOS_TEST_HELPERS "Build KEYS.COM, TONE.COM and LOWMEM.COM for the DOSBox tests" ON)
function(pb_add_helper_com name file source)
  add_executable(${name} ${source})
  set_target_properties(${name} PROPERTIES SUFFIX .elf LINK_DEPENDS ${PB_COM_LINKER_SCRIPT} LINKER_LANGUAGE CXX)
  target_link_options(${name} PRIVATE
    -nostdlib -static -fuse-ld=bfd
    -Wl,-T,${PB_COM_LINKER_SCRIPT} -Wl,--build-id=none -Wl,--no-warn-rwx-segments)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_CURRENT_BINARY_DIR}/${file}
    BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/${file}
    VERBATIM)
endfunction()
if(PB_DOS_TEST_HELPERS)
  pb_add_helper_com(keys_com KEYS.COM ${PROJECT_SOURCE_DIR}/tests/dos/keys.S)
  pb_add_helper_com(tone_com TONE.COM ${PROJECT_SOURCE_DIR}/tests/dos/tone.S)
  pb_add_helper_com(lowmem_com LOWMEM.COM ${PROJECT_SOURCE_DIR}/tests/dos/lowmem.S)
endif()

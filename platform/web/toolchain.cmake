# SPDX-License-Identifier: MIT
# Cross-compiling for the browser: clang++ generates WebAssembly (wasm32), wasm-ld
# links a module with no C library (the logic needs none), and Binaryen's wasm-opt
# adds the suspension of the key wait (asyncify) and shrinks the module.
#
#   cmake --preset web && cmake --build --preset web
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET wasm32-unknown-unknown)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT "-ffreestanding -nostdlib -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-ffunction-sections -fdata-sections -fvisibility=hidden")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -Wl,--no-entry -Wl,--gc-sections -Wl,--strip-all")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-O1")

set(PB_WEB ON CACHE BOOL "Build the browser site instead of the Linux programs" FORCE)

# SPDX-License-Identifier: MIT
# Cross-compiling for MS-DOS: clang++ generates real-mode code (-m16, which runs on
# a 386 or later), the GNU linker lays the program out by platform/dos/com.ld, and objcopy
# turns the result into a flat .COM file loaded at offset 100h.
#
#   cmake --preset dos && cmake --build --preset dos
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET i386-pc-linux-code16)
set(CMAKE_OBJCOPY objcopy CACHE FILEPATH "objcopy for flat binaries")

# Nothing can be linked as a hosted program for this target; compiler checks build a
# static library instead.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Freestanding 16-bit code: no runtime library, no unwinding tables, no FPU or vector
# registers, and every function and object in a section of its own so that the
# linker drops what nothing uses. Link-time optimisation lets the small accessors of
# the backend (a text buffer byte, a video cell, the retrace bit) be inlined into
# the logic that calls them; it also makes the programs about a fifth smaller.
set(CMAKE_CXX_FLAGS_INIT
    "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -nostdlib -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
-mno-sse -mno-mmx -mno-80387 -ffunction-sections -fdata-sections -flto")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-Os")
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-Os")

set(PB_DOS ON CACHE BOOL "Build the MS-DOS programs instead of the Linux ones" FORCE)

# The start-up code is assembly, assembled by clang for the same target.
set(CMAKE_ASM_COMPILER clang)
set(CMAKE_ASM_COMPILER_TARGET i386-pc-linux-code16)
set(CMAKE_ASM_FLAGS_INIT "-m16")

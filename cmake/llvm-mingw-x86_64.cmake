# Cross-building for 64-bit Windows with Debian's LLVM (clang-19, lld-19)
# for the mingw-w64 target, against Debian's mingw-w64 headers and
# libraries and gcc-mingw-w64's C++ library: the build the release ships,
# as it can give Control Flow Guard and PDB symbols, which GCC cannot.
# The target, the resource compiler, where to look and wine are those of
# the GCC toolchain file; the compilers, the linker and the tools LLVM's.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(llvm /usr/lib/llvm-19/bin)
set(CMAKE_C_COMPILER ${llvm}/clang)
set(CMAKE_CXX_COMPILER ${llvm}/clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_CXX_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_ASM_COMPILER_TARGET x86_64-w64-mingw32)
set(CMAKE_OBJDUMP x86_64-w64-mingw32-objdump)
set(CMAKE_NM x86_64-w64-mingw32-nm)
set(CMAKE_STRIP x86_64-w64-mingw32-strip)
set(CMAKE_AR ${llvm}/llvm-ar)
set(CMAKE_RANLIB ${llvm}/llvm-ranlib)
set(GETURL_LLVM_TOOLS ${llvm})
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -fuse-ld=lld)
endforeach()

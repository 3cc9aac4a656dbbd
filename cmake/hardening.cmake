# The hardened build: the flags Debian builds its packages with (dpkg-buildflags with
# hardening=+all): fortified C library calls, a strong stack protector, stack clash protection,
# control-flow protection, format string checks, position-independent executables, and the
# relocations made read-only after they are all bound at start-up (full RELRO, bind-now).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
# The fortified calls need the optimiser; a Debug build goes without them.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
# Control-flow protection is spelt per processor; each flag is used where the compiler takes it.
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "CAMVIEW_CXX_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    add_compile_options(${flag})
  endif()
endforeach()

check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(LINKER:-z,relro LINKER:-z,now)

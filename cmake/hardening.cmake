# The protections Debian builds its packages with, for GCC and Clang on ELF
# targets: stack protector (strong), _FORTIFY_SOURCE=2, format-security
# warnings as errors, PIE, full RELRO with immediate binding, and where the
# compiler has them, stack clash and control-flow protection.
#
# The flags go in front of CMAKE_CXX_FLAGS and CMAKE_EXE_LINKER_FLAGS, so
# that what a packager passes in CXXFLAGS and LDFLAGS comes later on the
# command line and wins (-fno-stack-protector, -Wl,-z,lazy, ...). MinGW
# (static PE executables) is left as it is.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$" OR NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(hardening_flags -fstack-protector-strong -Wformat -Werror=format-security)
check_cxx_compiler_flag(-fstack-clash-protection DRILLS_HAVE_STACK_CLASH_PROTECTION)
if(DRILLS_HAVE_STACK_CLASH_PROTECTION)
  list(APPEND hardening_flags -fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection DRILLS_HAVE_CF_PROTECTION)
if(DRILLS_HAVE_CF_PROTECTION)
  list(APPEND hardening_flags -fcf-protection)
endif()
list(JOIN hardening_flags " " hardening_flags)
string(PREPEND CMAKE_CXX_FLAGS "${hardening_flags} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")

# _FORTIFY_SOURCE works only with optimisation, and under the sanitizers it
# would route the checked calls past them. A packager's own definition
# (CXXFLAGS="$CPPFLAGS $CXXFLAGS") replaces it.
if(NOT DRILLS_SANITIZE AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
    string(PREPEND CMAKE_CXX_FLAGS_${config} "-D_FORTIFY_SOURCE=2 ")
  endforeach()
endif()

# SPDX-License-Identifier: GPL-2.0-or-later
# Debian's hardening flags, the ones dpkg-buildflags gives with
# hardening=+all on amd64, so that the installed program and the package are
# built the way Debian builds its own: stack protector, format checks,
# fortified libc calls, a position-independent executable and a read-only
# relocation table bound at start.
option(PENDRIX_HARDENING "Build with Debian's hardening flags" ON)

# The fortified calls are the program's own: the core library and main()
# link this. Test code, fuzzers and the benchmark go without, since glibc's
# fortified headers also mark results that a fixture may ignore.
add_library(pendrix_fortify INTERFACE)

if(PENDRIX_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  # The fortified calls need the optimiser (glibc warns without it, which
  # -Werror turns into a failure), and the sanitizers put their own checks
  # on the same calls.
  if(NOT PENDRIX_SANITIZE AND NOT PENDRIX_TSAN)
    target_compile_options(pendrix_fortify INTERFACE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

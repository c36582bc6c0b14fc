# Debian packages, by Debian's rules for a shared library:
#   libhbxtq1     the runtime, named after the SONAME libHBXTQ.so.1 (both follow
#                 the major version, HBXTQ_SOVERSION)
#   libhbxtq-dev  headers, the .so link, HBXTQ.pc and the CMake package
#   hbxtq-tools   the monitor, the simulator and its scenarios, the NUT driver
# `cpack -G DEB` in a build folder makes them: i386 for the product build, the
# machine's own architecture for HBXTQ_HOST_ARCH=ON. Dependencies on the C
# library and the compiler's runtime are computed by dpkg-shlibdeps.
set(HBXTQ_DEB_RELEASE 1)
set(HBXTQ_DEB_VERSION ${PROJECT_VERSION}-${HBXTQ_DEB_RELEASE})
if(HBXTQ_HOST_ARCH)
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE HBXTQ_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
else()
  set(HBXTQ_DEB_ARCH i386)
endif()

# Each package carries its copyright file and its Debian changelog, gzipped.
# lintian warns "initial-upload-closes-no-bugs" on each: the changelog's one
# entry closes no bug, as there is none to close (these packages are not
# uploaded to Debian's archive, so no request for packaging was filed).
set(HBXTQ_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${HBXTQ_DEB_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
          ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
  VERBATIM)
add_custom_target(deb-changelog ALL DEPENDS ${HBXTQ_DEB_CHANGELOG})

set(HBXTQ_DEB_COMPONENTS runtime dev tools)
set(HBXTQ_DEB_runtime libhbxtq${HBXTQ_SOVERSION})
set(HBXTQ_DEB_dev libhbxtq-dev)
set(HBXTQ_DEB_tools hbxtq-tools)
# Each package's Multi-Arch field (packaging/multiarch_fields.cmake writes it).
set(CPACK_HBXTQ_MULTIARCH ${HBXTQ_DEB_runtime}=same libhbxtq-dev=same hbxtq-tools=foreign)
foreach(component ${HBXTQ_DEB_COMPONENTS})
  # Only for packages: a plain `cmake --install` leaves them out.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${HBXTQ_DEB_CHANGELOG}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${HBXTQ_DEB_${component}}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hbxtq)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "HBXTQ developers <hbxtq-dev@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# Each package's description starts with its own summary: CPack prepends the
# project's summary unless it is CPack's stand-in text.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_NAME} built using CMake")
# dpkg-shlibdeps through packaging/shlibdeps, which names the i386 packages and
# the C++ runtime (see there).
file(WRITE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake
  "set(SHLIBDEPS_EXECUTABLE \"${PROJECT_SOURCE_DIR}/packaging/shlibdeps;${HBXTQ_DEB_ARCH};${CMAKE_INSTALL_LIBDIR}\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)
set(CPACK_COMPONENTS_ALL ${HBXTQ_DEB_COMPONENTS})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${HBXTQ_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${HBXTQ_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg-shlibdeps finds the tools' libHBXTQ.so.1 in the runtime package's
# staging folder (packaging/shlibdeps); it has no shlibs entry there, so the
# relation to libhbxtq1 is written out below, as that entry makes it.

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${HBXTQ_DEB_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The library cache is renewed by dpkg's ldconfig trigger, not by calls in
# maintainer scripts: the ones CPack writes are taken out again after packaging
# (CMake 3.19 on; older ones leave them in, which works as well).
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/drop_ldconfig_scripts.cmake
  ${PROJECT_SOURCE_DIR}/packaging/multiarch_fields.cmake)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "library for the HBX-TQ DC UPS module
libHBXTQ lets a host application watch and configure an HBX-TQ DC UPS module
on a serial port: it polls the module, hands the host the module's emergency
messages and a JSON status document, and sets the module's two delays.
.
The library does not link the C++ runtime itself: the host program brings it.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libhbxtq-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${HBXTQ_DEB_runtime} (= ${HBXTQ_DEB_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION "library for the HBX-TQ DC UPS module - development files
libHBXTQ lets a host application watch and configure an HBX-TQ DC UPS module
on a serial port.
.
This package holds the header HBXTQ.h, the link to the shared object, the
pkg-config file HBXTQ.pc and the CMake package (find_package(HBXTQ)), the
host guide, and the example hosts with the CMake project that builds them.
The headers need C++17 or later.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME hbxtq-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${HBXTQ_DEB_runtime} (>= ${HBXTQ_DEB_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "monitor, simulator and NUT driver for the HBX-TQ DC UPS module
hbxtq-monitor watches a module through libHBXTQ and prints its events and
state. hbxtq-sim plays a module on a pseudo-terminal, with shipped scenarios
such as a power cut or an overheating battery. hbxtq is a driver for Network
UPS Tools that serves the module's state to upsd.")

include(CPack)

# The package test: cpack, lintian, dpkg-deb, a host built against the
# packages (tests/package/check_packages.sh). Sanitizer builds are not packaged.
if(HBXTQ_BUILD_TESTS AND NOT HBXTQ_SANITIZE AND TARGET hbxtq-sim)
  add_test(NAME Package.DebianPackages
    COMMAND ${PROJECT_SOURCE_DIR}/tests/package/check_packages.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(Package.DebianPackages PROPERTIES TIMEOUT 900)
endif()

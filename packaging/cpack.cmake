# The Debian package: `cpack` in a configured build tree (scripts/package does it all) makes
# korvant-scope_<version>_<arch>.deb. Its library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvant-scope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KORVANT-Scope developers")
set(CPACK_PACKAGE_CONTACT "The KORVANT-Scope developers <korvant-scope@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "set up and watch a KORVANT laser measuring head over RS-232")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE korvant_deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT korvant_deb_arch)
  set(korvant_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${korvant_deb_arch})
set(CPACK_DEBIAN_FILE_NAME "korvant-scope_${PROJECT_VERSION}_${korvant_deb_arch}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds no window system without its platform plugins; libqt6gui6 only recommends them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The long description: CPack puts the summary first and indents these lines, which are kept
# within 80 columns for the terminals apt shows them on.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "KORVANT-Scope is the desktop tool with which an automation engineer sets up"
  "one KORVANT laser measuring head connected over RS-232 (19200 baud, 36-byte"
  "frames). It checks the line, identifies the sensor, shows live values, the"
  "edges found, a strip chart and the CCD video line with its threshold curve,"
  "moves the parameter sets between the sensor's RAM and EEPROM and parameter"
  "files, teaches a setpoint and runs a two-point calibration."
  ""
  "korvant-ctl does the same exchanges from the command line, for scripts."
  "korvant-scope --demo runs the tool on a built-in simulated sensor;"
  "korvant-sim serves the same simulated sensor on a pseudo-terminal."
  ""
  "Serial ports belong to the group dialout: add your user to it"
  "(sudo adduser $USER dialout) to reach the sensor.")

include(CPack)

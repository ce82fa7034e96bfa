# What the build places beside the programs, installed as one program folder; and the Debian
# package made of it by CPack (scripts/package).
set(lpu_package_files ${CMAKE_SOURCE_DIR}/resources/package)

# Every form of the template that the build places beside the executables. Globbed when
# installing, so a form added by another folder's rule travels too; none is an error.
install(CODE "
  file(GLOB lpu_templates \"${CMAKE_BINARY_DIR}/bin/Отчёт ЛПУ.*\")
  if(NOT lpu_templates)
    message(FATAL_ERROR \"No report template in ${CMAKE_BINARY_DIR}/bin: build first\")
  endif()
  file(INSTALL \${lpu_templates} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LPU_INSTALL_PROGRAM_DIR}\")
")

# The commented example settings; an existing Reg.INI is the administrator's and stays.
install(CODE "
  set(lpu_settings \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${LPU_INSTALL_PROGRAM_DIR}/Reg.INI\")
  if(EXISTS \"\${lpu_settings}\")
    message(STATUS \"Kept: \${lpu_settings}\")
  else()
    file(INSTALL \"${lpu_package_files}/Reg.INI\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LPU_INSTALL_PROGRAM_DIR}\")
  endif()
")

# Links on PATH, relative so that they hold under any prefix; each program resolves its real
# path and finds its folder through them.
file(RELATIVE_PATH lpu_link_to_programs /${LPU_INSTALL_LINK_DIR} /${LPU_INSTALL_PROGRAM_DIR})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/links)
foreach(program lpu-report lpu-report-export lpu-demo-maker)
  file(CREATE_LINK ${lpu_link_to_programs}/${program} ${CMAKE_BINARY_DIR}/links/${program} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/links/${program} DESTINATION ${LPU_INSTALL_LINK_DIR})
endforeach()

install(FILES ${lpu_package_files}/lpu-report.desktop DESTINATION ${LPU_INSTALL_SHARE_DIR}/applications)
install(FILES ${lpu_package_files}/lpu-report.svg DESTINATION ${LPU_INSTALL_SHARE_DIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lpu-report)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "lpu-report")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Manager's report of a medical institution from Firebird databases into LibreOffice Calc")
set(CPACK_PACKAGE_DESCRIPTION "Connects up to three Firebird databases (the main and a second clinical database, a \
laboratory database), asks for a period of days and fills a Calc workbook made from the institution's \
template with the hospital stays, the additional examinations and a laboratory summary. The headless \
lpu-report-export makes the same report without a window; lpu-demo-maker makes demo databases.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "lpu-report developers <root@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The library part (Qt, the UNO libraries, the C++ runtime) comes from dpkg-shlibdeps; the
# client library is loaded at run time, and the engine, the office and the UNO bootstrap
# files are no link dependencies, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libfbclient2, firebird3.0-server-core, libreoffice-calc, ure")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-l10n-ru")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${lpu_package_files}/conffiles ${lpu_package_files}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

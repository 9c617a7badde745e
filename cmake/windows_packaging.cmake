# The Windows program: resources in each executable, the DLLs they load beside them (in the build
# tree and when installed), and the installer (windows/installer.nsi, built by scripts/package).

# Each executable carries its version, its manifest (per-monitor DPI awareness v2, UTF-8 as the
# process code page, the supported Windows versions) and, for the program, its icon. Qt gives every
# window the executable's icon named IDI_ICON1.
function(torvane_windows_resources target name description)
  set(TORVANE_RC_NAME ${name})
  set(TORVANE_RC_FILE ${name}.exe)
  set(TORVANE_RC_DESCRIPTION ${description})
  set(TORVANE_RC_MANIFEST ${CMAKE_BINARY_DIR}/windows/${name}.manifest)
  set(TORVANE_RC_ICON "")
  if(ARGN)
    set(TORVANE_RC_ICON "IDI_ICON1 ICON \"${ARGN}\"")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/windows/torvane.manifest.in ${TORVANE_RC_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/windows/torvane.rc.in ${CMAKE_BINARY_DIR}/windows/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/windows/${name}.rc)
  set_source_files_properties(${CMAKE_BINARY_DIR}/windows/${name}.rc PROPERTIES
    OBJECT_DEPENDS "${TORVANE_RC_MANIFEST};${ARGN}")
endfunction()

torvane_windows_resources(torvane torvane "Torvane" ${TORVANE_DATA_DIR}/icons/torvane.ico)
torvane_windows_resources(torvane-fetch torvane-fetch "Torvane download tool")
add_dependencies(torvane torvane_assets)

# The mingw runtime DLLs live beside the compiler's own libraries.
set(TORVANE_MINGW_RUNTIME_DIRS)
foreach(dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE found
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(found ${found} DIRECTORY)
  get_filename_component(found ${found} REALPATH)
  list(APPEND TORVANE_MINGW_RUNTIME_DIRS ${found})
endforeach()
find_program(TORVANE_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
get_filename_component(TORVANE_QT_PREFIX ${Qt6_DIR}/../../.. ABSOLUTE)
# Qt's own texts in Chinese (file dialogs): the host's catalogue, as the same Qt version reads it.
find_file(TORVANE_QT_ZH_CN qtbase_zh_CN.qm PATHS /usr/share/qt6/translations NO_CMAKE_FIND_ROOT_PATH REQUIRED)
string(REPLACE ";" "|" _torvane_runtime_dirs "${TORVANE_MINGW_RUNTIME_DIRS}")
set(_torvane_deploy_args -DQT_PREFIX=${TORVANE_QT_PREFIX} -DOBJDUMP=${TORVANE_OBJDUMP} -DTRANSLATIONS=${TORVANE_QT_ZH_CN}
  -DRUNTIME_DIRS=${_torvane_runtime_dirs} -DEXECUTABLES=torvane.exe|torvane-fetch.exe
  -P ${CMAKE_SOURCE_DIR}/cmake/deploy_windows_dlls.cmake)

# The build tree runs as it is, under Wine or copied to a Windows machine.
add_custom_target(torvane_deploy ALL
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${_torvane_deploy_args}
  DEPENDS torvane torvane-fetch
  COMMENT "Putting the DLLs the executables load beside them"
  VERBATIM)

list(JOIN _torvane_deploy_args "\" \"" _torvane_deploy_quoted)
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DFOLDER=\${CMAKE_INSTALL_PREFIX}\"
  \"${_torvane_deploy_quoted}\" COMMAND_ERROR_IS_FATAL ANY)")

# The installer (windows/installer.nsi): what `cmake --install` lays out, staged in the build tree and
# packed by makensis into torvane-<version>-setup.exe. Not part of ALL: scripts/package and the Wine
# test of the installer build it, and it is packed again only when what goes into it has changed.
find_program(TORVANE_MAKENSIS NAMES makensis)
set(TORVANE_INSTALLER_STAGE ${CMAKE_BINARY_DIR}/installer-stage)
set(TORVANE_INSTALLER ${CMAKE_BINARY_DIR}/torvane-${PROJECT_VERSION}-setup.exe)
if(TORVANE_MAKENSIS)
  set(_torvane_installer_files ${CMAKE_BINARY_DIR}/windows/installer-files.nsh)
  add_custom_command(OUTPUT ${TORVANE_INSTALLER}
    # Staged afresh, so that nothing an earlier build left there goes into the installer.
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${TORVANE_INSTALLER_STAGE}
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${TORVANE_INSTALLER_STAGE}
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${TORVANE_INSTALLER_STAGE} -DOUTPUT=${_torvane_installer_files}
      -P ${CMAKE_SOURCE_DIR}/windows/installer-files.cmake
    COMMAND ${TORVANE_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
      -DSTAGE=${TORVANE_INSTALLER_STAGE} -DFILES=${_torvane_installer_files}
      -DICON=${TORVANE_DATA_DIR}/icons/torvane.ico -DOUTFILE=${TORVANE_INSTALLER}
      ${CMAKE_SOURCE_DIR}/windows/installer.nsi
    # The pictures are made together, the icon among them.
    DEPENDS torvane torvane-fetch ${TORVANE_DATA_DIR}/icons/torvane.ico
      ${CMAKE_SOURCE_DIR}/windows/installer.nsi ${CMAKE_SOURCE_DIR}/windows/installer-files.cmake
      ${CMAKE_SOURCE_DIR}/cmake/deploy_windows_dlls.cmake
    BYPRODUCTS ${_torvane_installer_files}
    COMMENT "Building ${TORVANE_INSTALLER}"
    VERBATIM)
  add_custom_target(torvane_installer DEPENDS ${TORVANE_INSTALLER})
endif()

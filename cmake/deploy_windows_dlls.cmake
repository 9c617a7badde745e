# Puts beside Windows executables exactly the DLLs they load: the Qt plugins the program uses, then,
# read from the import tables (objdump -p), every DLL that those files and the executables import and
# that Qt or the mingw runtime provides, followed to the end. A name found in neither is a Windows
# system DLL and stays out. Run with cmake -P:
#   -DFOLDER=where the executables are  -DEXECUTABLES=a.exe|b.exe  -DQT_PREFIX=Qt for Windows
#   -DOBJDUMP=x86_64-w64-mingw32-objdump  -DRUNTIME_DIRS=mingw runtime folders, |-separated
#   -DTRANSLATIONS=Qt's translation files for translations/, |-separated
# (| rather than ;, which a build command line splits.)
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" EXECUTABLES "${EXECUTABLES}")
string(REPLACE "|" ";" RUNTIME_DIRS "${RUNTIME_DIRS}")
string(REPLACE "|" ";" TRANSLATIONS "${TRANSLATIONS}")
if(TRANSLATIONS)
  file(COPY ${TRANSLATIONS} DESTINATION ${FOLDER}/translations)
endif()

# Loaded by Qt at run time, so no import table names them: the window system, the style, the picture
# formats the program decodes (PNG is built in), SVG icons and TLS through the system's Schannel.
set(plugins
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qsvg.dll
  iconengines/qsvgicon.dll
  tls/qschannelbackend.dll)

set(search_dirs ${QT_PREFIX}/bin ${RUNTIME_DIRS})
set(queue)
foreach(executable IN LISTS EXECUTABLES)
  list(APPEND queue ${FOLDER}/${executable})
endforeach()
foreach(plugin IN LISTS plugins)
  get_filename_component(subfolder ${plugin} DIRECTORY)
  file(COPY ${QT_PREFIX}/plugins/${plugin} DESTINATION ${FOLDER}/${subfolder})
  list(APPEND queue ${FOLDER}/${plugin})
endforeach()

set(deployed)
while(queue)
  list(POP_FRONT queue file)
  execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the import table of ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${table}")
  foreach(line IN LISTS imports)
    string(REPLACE "DLL Name: " "" name "${line}")
    string(TOLOWER "${name}" key)
    if(key IN_LIST deployed)
      continue()
    endif()
    list(APPEND deployed ${key})
    foreach(dir IN LISTS search_dirs)
      if(EXISTS ${dir}/${name})
        file(COPY ${dir}/${name} DESTINATION ${FOLDER})
        list(APPEND queue ${FOLDER}/${name})
        break()
      endif()
    endforeach()
  endforeach()
endwhile()

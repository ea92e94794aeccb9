# cmake -DROOT=<source folder> -P check_layers.cmake
# Reads every #include of the layered folders and fails on one that its
# folder's rule does not allow.
#
# Each rule: a folder (its own files; each sub-folder has a rule of its
# own), then the project headers its files may include, as path
# prefixes ("shell/*.h" for the headers directly in shell/), then which
# system libraries: NONE, GLIB (GLib, GIO, libcanberra) or GTK (GTK, GDK,
# WebKit, libsoup, Enchant, and GLib).
set(RULES
  "shell/url|shell/url/ shell/result.h|NONE"
  "shell/instance|shell/instance/ shell/result.h shell/fatal.h|NONE"
  "shell/bridge|shell/bridge/ shell/url/ shell/result.h|NONE"
  "shell|shell/*.h|NONE"
  "shell/files|shell/*.h shell/instance/ shell/files/|NONE"
  "shell/policy|shell/*.h shell/url/ shell/files/ shell/policy/|NONE"
  "shell/core|shell/*.h shell/bridge/ shell/url/ shell/instance/ shell/scripts/ shell/files/ shell/policy/ shell/core/|NONE"
  "shell/facilities|shell/*.h shell/bridge/ shell/url/ shell/scripts/ shell/files/ shell/policy/ shell/core/ shell/facilities/|NONE"
  "shell/glib|shell/glib/|GLIB"
  "shell/gtk|shell/*.h shell/core/ shell/policy/ shell/files/ shell/bridge/ shell/url/ shell/instance/ shell/glib/ shell/gtk/|GTK"
  "notifications|notifications/*.h shell/*.h shell/core/ shell/policy/ shell/files/ shell/bridge/ shell/url/ shell/instance/|NONE"
  "notifications/freedesktop|notifications/*.h notifications/freedesktop/ shell/glib/ shell/result.h|GLIB"
  "config|config/ shell/*.h shell/core/ shell/policy/ shell/files/ shell/facilities/ shell/bridge/ shell/url/ shell/scripts/ notifications/*.h|NONE"
  "src|src/ shell/*.h shell/core/ shell/policy/ shell/files/ shell/facilities/ shell/url/ shell/instance/ config/ notifications/*.h|NONE")
# The application's entry picks the backends: it alone may include their
# headers (which include no toolkit header themselves).
set(EXCEPTIONS
  "src/app_main.cpp|shell/gtk/backend.h shell/gtk/single_instance.h notifications/freedesktop/delivery.h")

set(GLIB_SYSTEM "glib" "gio/" "canberra.h")
set(GTK_SYSTEM ${GLIB_SYSTEM} "gtk/" "gdk/" "webkit2/" "jsc/" "libsoup/" "enchant")
set(ALL_SYSTEM ${GTK_SYSTEM})

function(allowed_by prefixes header out)
  set(ok FALSE)
  foreach(prefix IN LISTS prefixes)
    if(prefix STREQUAL "")
      continue()
    endif()
    if(prefix MATCHES "^(.*)/\\*\\.h$")
      # Headers directly in that folder, not in its sub-folders.
      set(prefix "${CMAKE_MATCH_1}/")
      set(direct TRUE)
    else()
      set(direct FALSE)
    endif()
    string(FIND "${header}" "${prefix}" at)
    if(at EQUAL 0)
      string(LENGTH "${prefix}" n)
      string(SUBSTRING "${header}" ${n} -1 rest)
      if(NOT direct OR NOT rest MATCHES "/")
        set(ok TRUE)
      endif()
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

set(failures "")
foreach(rule IN LISTS RULES)
  string(REPLACE "|" ";" fields "${rule}")
  list(GET fields 0 folder)
  list(GET fields 1 prefixes)
  list(GET fields 2 system)
  separate_arguments(prefixes)
  file(GLOB files "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  set(permitted_system "")
  if(system STREQUAL "GLIB")
    set(permitted_system ${GLIB_SYSTEM})
  elseif(system STREQUAL "GTK")
    set(permitted_system ${GTK_SYSTEM})
  endif()
  foreach(file IN LISTS files)
    file(RELATIVE_PATH relative "${ROOT}" "${file}")
    set(extra "")
    foreach(exception IN LISTS EXCEPTIONS)
      string(REPLACE "|" ";" e "${exception}")
      list(GET e 0 name)
      if(name STREQUAL relative)
        list(GET e 1 extra)
        separate_arguments(extra)
      endif()
    endforeach()
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        # Generated headers of the configuration and embedded scripts.
        if(NOT header MATCHES "/")
          continue()
        endif()
        allowed_by("${prefixes};${extra}" "${header}" ok)
        if(NOT ok)
          string(APPEND failures "  ${relative}: \"${header}\" is above or beside its layer (${folder})\n")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        set(header "${CMAKE_MATCH_1}")
        allowed_by("${ALL_SYSTEM}" "${header}" toolkit)
        if(toolkit)
          allowed_by("${permitted_system}" "${header}" ok)
          if(NOT ok)
            string(APPEND failures "  ${relative}: <${header}> belongs to a backend, not to ${folder}\n")
          endif()
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Layering broken:\n${failures}")
endif()

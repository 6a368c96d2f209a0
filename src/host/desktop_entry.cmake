# The desktop entry that shows the installed example app: resources/tessavine.desktop.in
# with the installed shell and web app in its Exec keys. Included by this folder's
# CMakeLists.txt; the tests run it on its own to try prefixes a desktop reads wrongly
# unless quoted:
#   cmake -DTV_DESKTOP_BINDIR=DIR -DTV_DESKTOP_DATADIR=DIR -DTV_DESKTOP_ENTRY=FILE -P desktop_entry.cmake

set(TV_DESKTOP_TEMPLATE "${CMAKE_CURRENT_LIST_DIR}/../../resources/tessavine.desktop.in")

# tv_desktop_argument(<var> <text>): <text> as one argument of an Exec key. Text holding
# a character the desktop's command line reserves is double-quoted, with '"', '`', '$'
# and '\' escaped inside the quotes; '%' is doubled (it starts a field code); then the
# whole is written as the entry's string value, which escapes '\' and control characters.
function(tv_desktop_argument var text)
  if(text MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" text "${text}")
    set(text "\"${text}\"")
  endif()
  string(REPLACE "%" "%%" text "${text}")
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# tv_desktop_entry(<bindir> <datadir> <entry>): writes the entry for the shell in <bindir>
# and the files it reads in <datadir>/tessavine.
function(tv_desktop_entry bindir datadir entry)
  # GIO, the launcher of GNOME and others, looks for the program before it reads "%%"
  # as '%': it would show no entry for a shell installed under such a path.
  if(bindir MATCHES "%")
    message(FATAL_ERROR "The desktop entry cannot name a shell installed in ${bindir}: "
      "desktops (GIO) do not find a program whose path holds '%'. Choose an install "
      "prefix (CMAKE_INSTALL_PREFIX, CMAKE_INSTALL_BINDIR) without '%'.")
  endif()
  tv_desktop_argument(exec "${bindir}/tessavine")
  tv_desktop_argument(webapp "${datadir}/tessavine/webapp")
  set(TV_DESKTOP_EXEC "${exec} ${webapp}")
  set(TV_DESKTOP_CONTACT_EXEC "${exec} --action contact ${webapp}")
  configure_file("${TV_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tv_desktop_entry("${TV_DESKTOP_BINDIR}" "${TV_DESKTOP_DATADIR}" "${TV_DESKTOP_ENTRY}")
endif()

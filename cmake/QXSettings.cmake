# Reads the build-time settings file and checks every rule of its format.
#
#   qx_read_settings(<file> <prefix>)
#
# On success sets <prefix>_<Name> in the caller's scope for each of the nine
# settings: a list of two-digit lower-case hex bytes for byte settings, a list
# of eight-digit lower-case hex words for word settings. On any fault stops
# with one message naming the file, the line, the setting and the rule.
#
# Usable from a project and in script mode (cmake -P), so that the format can
# be tested without configuring a build.

# name | kind | count
set(QX_SETTING_TABLE
    "DefaultDesKey|bytes|8"
    "DefaultAesKey|bytes|32"
    "KeyMask|bytes|32"
    "StretchAlphabet|bytes|28"
    "LetterKeyFill|bytes|10"
    "LetterTextFill|bytes|10"
    "LetterSeeds|bytes|4"
    "DefaultHsKey|words|2"
    "DigestInitialState|words|4")

# RFC 1321's initial chaining words, which DigestInitialState must avoid.
set(QX_RFC1321_STATE 67452301 efcdab89 98badcfe 10325476)

function(_qx_settings_fail file line name rule)
  if(line)
    set(where "${file}:${line}")
  else()
    set(where "${file}")
  endif()
  if(name)
    message(FATAL_ERROR "settings file ${where}: setting ${name}: ${rule}")
  else()
    message(FATAL_ERROR "settings file ${where}: ${rule}")
  endif()
endfunction()

function(_qx_parse_bytes file line name value count out)
  string(REGEX REPLACE "[ \t]+" ";" tokens "${value}")
  set(bytes "")
  foreach(tok IN LISTS tokens)
    if(tok STREQUAL "")
      continue()
    endif()
    if(NOT tok MATCHES "^([0-9A-Fa-f][0-9A-Fa-f])+$")
      _qx_settings_fail("${file}" "${line}" "${name}"
        "'${tok}' is not a run of hex digit pairs (two hex digits a byte)")
    endif()
    string(TOLOWER "${tok}" tok)
    string(LENGTH "${tok}" len)
    math(EXPR last "${len} - 2")
    foreach(i RANGE 0 ${last} 2)
      string(SUBSTRING "${tok}" ${i} 2 b)
      list(APPEND bytes "${b}")
    endforeach()
  endforeach()
  list(LENGTH bytes got)
  if(NOT got EQUAL count)
    _qx_settings_fail("${file}" "${line}" "${name}"
      "needs exactly ${count} bytes, found ${got}")
  endif()
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

function(_qx_parse_words file line name value count out)
  string(REGEX REPLACE "[ \t]+" ";" tokens "${value}")
  set(words "")
  foreach(tok IN LISTS tokens)
    if(tok STREQUAL "")
      continue()
    endif()
    if(NOT tok MATCHES "^(0[xX])?([0-9A-Fa-f]+)$")
      _qx_settings_fail("${file}" "${line}" "${name}"
        "'${tok}' is not a hex word (1 to 8 hex digits, 0x optional)")
    endif()
    set(digits "${CMAKE_MATCH_2}")
    string(LENGTH "${digits}" len)
    if(len GREATER 8)
      _qx_settings_fail("${file}" "${line}" "${name}"
        "'${tok}' has more than 8 hex digits: a word holds 32 bits")
    endif()
    string(TOLOWER "${digits}" digits)
    while(len LESS 8)
      string(PREPEND digits "0")
      math(EXPR len "${len} + 1")
    endwhile()
    list(APPEND words "${digits}")
  endforeach()
  list(LENGTH words got)
  if(NOT got EQUAL count)
    _qx_settings_fail("${file}" "${line}" "${name}"
      "needs exactly ${count} words, found ${got}")
  endif()
  set(${out} "${words}" PARENT_SCOPE)
endfunction()

# Rules beyond the form, checked on the parsed value.
function(_qx_check_constraints file line name values)
  if(name STREQUAL "DigestInitialState")
    foreach(i RANGE 0 3)
      list(GET values ${i} w)
      list(GET QX_RFC1321_STATE ${i} rfc)
      if(w STREQUAL rfc)
        math(EXPR pos "${i} + 1")
        _qx_settings_fail("${file}" "${line}" "${name}"
          "word ${pos} equals RFC 1321's initial word ${rfc}; every word must differ from it")
      endif()
    endforeach()
    return()
  endif()
  set(pos 0)
  foreach(b IN LISTS values)
    math(EXPR pos "${pos} + 1")
    math(EXPR v "0x${b}")
    if(name STREQUAL "DefaultAesKey" AND v EQUAL 0)
      _qx_settings_fail("${file}" "${line}" "${name}" "byte ${pos} is zero; no byte may be zero")
    endif()
    if(name MATCHES "^(StretchAlphabet|LetterKeyFill|LetterTextFill)$")
      if(v LESS 32 OR v GREATER 126)
        _qx_settings_fail("${file}" "${line}" "${name}"
          "byte ${pos} (${b}) is not a printable character 20..7e")
      endif()
    endif()
    if(name STREQUAL "LetterTextFill")
      if((v GREATER_EQUAL 48 AND v LESS_EQUAL 57) OR (v GREATER_EQUAL 65 AND v LESS_EQUAL 90)
         OR (v GREATER_EQUAL 97 AND v LESS_EQUAL 122))
        _qx_settings_fail("${file}" "${line}" "${name}"
          "byte ${pos} (${b}) is a letter or digit; the fill must be neither")
      endif()
    endif()
  endforeach()
endfunction()

function(qx_read_settings file prefix)
  if(NOT EXISTS "${file}")
    _qx_settings_fail("${file}" "" "" "file not found")
  endif()
  file(READ "${file}" content)
  # Keep list splitting away from the file's own characters.
  string(REPLACE "\\" "/" content "${content}")
  string(REPLACE ";" "," content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")

  set(known "")
  foreach(entry IN LISTS QX_SETTING_TABLE)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 n)
    list(APPEND known "${n}")
  endforeach()

  set(seen "")
  set(lineno 0)
  foreach(raw IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    string(FIND "${raw}" "#" hash)
    if(hash GREATER_EQUAL 0)
      string(SUBSTRING "${raw}" 0 ${hash} raw)
    endif()
    string(STRIP "${raw}" text)
    if(text STREQUAL "")
      continue()
    endif()
    if(NOT text MATCHES "^([A-Za-z][A-Za-z0-9_]*)[ \t]*=[ \t]*(.*)$")
      _qx_settings_fail("${file}" ${lineno} "" "expected 'Name = value', found '${text}'")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    list(FIND known "${name}" idx)
    if(idx LESS 0)
      _qx_settings_fail("${file}" ${lineno} "${name}" "unknown setting")
    endif()
    list(FIND seen "${name}" dup)
    if(dup GREATER_EQUAL 0)
      _qx_settings_fail("${file}" ${lineno} "${name}" "given twice; each setting appears exactly once")
    endif()
    list(APPEND seen "${name}")
    list(GET QX_SETTING_TABLE ${idx} entry)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 1 kind)
    list(GET parts 2 count)
    if(kind STREQUAL "bytes")
      _qx_parse_bytes("${file}" ${lineno} "${name}" "${value}" ${count} parsed)
    else()
      _qx_parse_words("${file}" ${lineno} "${name}" "${value}" ${count} parsed)
    endif()
    _qx_check_constraints("${file}" ${lineno} "${name}" "${parsed}")
    set(${prefix}_${name} "${parsed}" PARENT_SCOPE)
  endforeach()

  foreach(n IN LISTS known)
    list(FIND seen "${n}" found)
    if(found LESS 0)
      _qx_settings_fail("${file}" "" "${n}" "missing; each of the nine settings appears exactly once")
    endif()
  endforeach()
endfunction()

# Turns a list of hex bytes or words into a C initialiser body.
function(qx_settings_initialiser values out)
  set(body "")
  foreach(v IN LISTS values)
    string(APPEND body "0x${v}, ")
  endforeach()
  string(REGEX REPLACE ", $" "" body "${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

# Script mode: cmake -DQX_SETTINGS_FILE=<file> -P QXSettings.cmake checks one file.
if(CMAKE_SCRIPT_MODE_FILE AND QX_SETTINGS_FILE)
  qx_read_settings("${QX_SETTINGS_FILE}" QXS)
  message(STATUS "settings file ${QX_SETTINGS_FILE}: valid")
endif()

# Writes OUTPUT, a C++ table of every top-level domain that the ICANN section of the public
# suffix list (LIST) names, so that links without a scheme are recognised as the service does.
file(READ "${LIST}" text ENCODING UTF-8)
string(REGEX MATCH "===BEGIN ICANN DOMAINS===(.*)===END ICANN DOMAINS===" section "${text}")
if(NOT section)
  message(FATAL_ERROR "${LIST} has no ICANN section")
endif()
string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
set(domains)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^//")
    continue()
  endif()
  # "*.ck" and "!www.ck" still name the top-level domain "ck".
  string(REGEX REPLACE "^.*\\." "" tld "${line}")
  string(REGEX REPLACE "^[!*]+" "" tld "${tld}")
  if(NOT tld STREQUAL "")
    list(APPEND domains "${tld}")
  endif()
endforeach()
list(REMOVE_DUPLICATES domains)
list(SORT domains)
list(LENGTH domains count)
if(count LESS 1000)
  message(FATAL_ERROR "${LIST}: only ${count} top-level domains")
endif()
set(body "")
foreach(tld IN LISTS domains)
  string(APPEND body "    \"${tld}\",\n")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Generated from ${LIST}; do not edit.\n"
  "#include \"TopLevelDomains.h\"\n\n"
  "namespace wrenpost {\n\n"
  "const std::vector<std::string_view>& TopLevelDomainNames()\n{\n"
  "    static const std::vector<std::string_view> names{\n${body}    };\n"
  "    return names;\n}\n\n"
  "} // namespace wrenpost\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

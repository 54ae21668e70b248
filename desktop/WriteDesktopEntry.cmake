# Writes the desktop entry with the program's path in its Exec line.
#   TEMPLATE, OUTPUT: the .desktop.in and the file to write; PROGRAM: the absolute path of the program.
# A path with characters the Exec key reserves is quoted; inside the quotes ", `, $ and \ are escaped, and every
# backslash is escaped once more as the key's value is a string. A literal % is written %% (it starts a field code).
if(PROGRAM MATCHES "[^A-Za-z0-9_./+-]")
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${PROGRAM}")
    string(REPLACE "\\" "\\\\" quoted "${quoted}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    set(ORVESSA_DESKTOP_EXEC "\"${quoted}\"")
else()
    set(ORVESSA_DESKTOP_EXEC "${PROGRAM}")
endif()
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)

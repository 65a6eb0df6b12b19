# Build-time constants shared by every build that reads and writes the same
# disks. They are cache variables so a distribution can set its own values;
# the defaults below are the values the player disks of this product use.
#
# None of these values is printed by the build.

set(ZEPHRA_DB_PASSPHRASE "Zq4#mW8rTa" CACHE STRING
    "Passphrase of the song database (1 to 10 bytes, no NUL)")
set(ZEPHRA_SONG_KEY_MASK "0x5A3C96E1" CACHE STRING
    "32-bit mask mixed into the scrambling key of every song container")
set(ZEPHRA_SONG_KEY_SEED_BYTES
    "0x4B,0x61,0x72,0x61,0x6F,0x6B,0x65,0x2D,0x53,0x65,0x65,0x64,0x31,0x34"
    CACHE STRING "The 14 bytes whose CRC-16 is the container key seed (comma separated)")
mark_as_advanced(ZEPHRA_DB_PASSPHRASE ZEPHRA_SONG_KEY_MASK ZEPHRA_SONG_KEY_SEED_BYTES)

set(ZEPHRA_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${ZEPHRA_GENERATED_DIR}")

# --- Database passphrase -------------------------------------------------
# The passphrase never stands whole in the program's data. db_MakeKey fills a
# 32-byte work area: byte 0 is a fixed character, bytes 1..31 are read from a
# 64-byte table through a list of 31 indices; the passphrase is the bytes at
# ten fixed positions of the work area, followed by a NUL.
string(LENGTH "${ZEPHRA_DB_PASSPHRASE}" _pass_len)
if(_pass_len LESS 1 OR _pass_len GREATER 10)
    message(FATAL_ERROR "ZEPHRA_DB_PASSPHRASE must hold 1 to 10 bytes")
endif()
string(HEX "${ZEPHRA_DB_PASSPHRASE}" _pass_hex)
string(LENGTH "${_pass_hex}" _pass_hex_len)
math(EXPR _pass_len "${_pass_hex_len} / 2")
if(_pass_len GREATER 10)
    message(FATAL_ERROR "ZEPHRA_DB_PASSPHRASE must hold 1 to 10 bytes")
endif()

# Filler bytes: derived from the passphrase so that the table changes with it.
string(SHA512 _fill "zephra-key-table:${ZEPHRA_DB_PASSPHRASE}")
set(_table "")
foreach(_j RANGE 0 63)
    math(EXPR _off "${_j} * 2")
    string(SUBSTRING "${_fill}" ${_off} 2 _h)
    math(EXPR _v "0x${_h}")
    list(APPEND _table ${_v})
endforeach()

# Positions in the work area that carry passphrase bytes 0..9 (never 0).
set(_positions 7 19 3 26 12 30 1 22 15 9)
# Default index list: work byte i+1 reads table[(i * 23 + 5) % 64].
set(_indices "")
foreach(_i RANGE 0 30)
    math(EXPR _v "(${_i} * 23 + 5) % 64")
    list(APPEND _indices ${_v})
endforeach()
# Place passphrase byte k (or the ending NUL) in table slot (k * 29 + 41) % 64
# and point the index of its work position there.
foreach(_k RANGE 0 9)
    list(GET _positions ${_k} _pos)
    math(EXPR _slot "(${_k} * 29 + 41) % 64")
    if(_k LESS _pass_len)
        math(EXPR _off "${_k} * 2")
        string(SUBSTRING "${_pass_hex}" ${_off} 2 _h)
        math(EXPR _byte "0x${_h}")
    else()
        set(_byte 0)
    endif()
    list(REMOVE_AT _table ${_slot})
    list(INSERT _table ${_slot} ${_byte})
    math(EXPR _wi "${_pos} - 1")
    list(REMOVE_AT _indices ${_wi})
    list(INSERT _indices ${_wi} ${_slot})
endforeach()
list(JOIN _table ", " ZEPHRA_KEY_TABLE)
list(JOIN _indices ", " ZEPHRA_KEY_INDICES)
list(JOIN _positions ", " ZEPHRA_KEY_POSITIONS)
configure_file("${CMAKE_CURRENT_LIST_DIR}/db_key_table.h.in"
               "${ZEPHRA_GENERATED_DIR}/db_key_table.h" @ONLY)

# --- Song container keys -------------------------------------------------
string(REPLACE "," ";" _seed_list "${ZEPHRA_SONG_KEY_SEED_BYTES}")
list(LENGTH _seed_list _seed_len)
if(NOT _seed_len EQUAL 14)
    message(FATAL_ERROR "ZEPHRA_SONG_KEY_SEED_BYTES must list exactly 14 bytes")
endif()
list(JOIN _seed_list ", " ZEPHRA_SEED_INITIALIZER)
configure_file("${CMAKE_CURRENT_LIST_DIR}/songfile_keys.h.in"
               "${ZEPHRA_GENERATED_DIR}/songfile_keys.h" @ONLY)

add_library(zephra_secrets INTERFACE)
target_include_directories(zephra_secrets INTERFACE "${ZEPHRA_GENERATED_DIR}")

# ZEPHRA_SANITIZE=ON builds every target with AddressSanitizer (its leak
# checker included) and UndefinedBehaviorSanitizer, as scripts/test-sanitize.sh
# does for the test suite. Any finding ends the program with an error.
option(ZEPHRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(NOT ZEPHRA_SANITIZE)
    return()
endif()

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# Marks the screen of Qt's offscreen platform as not leaked (see the source).
add_library(zephra_lsan_offscreen OBJECT ${CMAKE_CURRENT_LIST_DIR}/lsan_offscreen_screen.cpp)
target_link_libraries(zephra_lsan_offscreen PUBLIC Qt5::Gui)

# Links that object into every executable below the folder `dir`, so that a
# program or test added later needs nothing of its own for it.
function(zephra_sanitize_executables dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(imported ${target} IMPORTED)
        if(type STREQUAL "EXECUTABLE" AND NOT imported)
            target_link_libraries(${target} PRIVATE zephra_lsan_offscreen)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        zephra_sanitize_executables(${subdir})
    endforeach()
endfunction()

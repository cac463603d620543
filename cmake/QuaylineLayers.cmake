# quayline_add_layer(<name> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
#
# One layer of the application: the static library quayline_<name>, also known as Quayline::<name>,
# built from SOURCES (paths below src/, headers included) and linked with the layers below it.
#
# A layer's headers are reachable only through an include root of its own in the build tree,
# include/<name>/, which holds a link to each header in SOURCES under its path below src/
# ("state/AppState.h"). A target sees a layer's headers only when it links that layer, so a source
# that includes a header of a layer above its own (or of a layer beside it) fails to build. A folder
# may hold more than one layer: the include root follows the list, not the folder.
function(quayline_add_layer name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(quayline_${name} STATIC ${ARG_SOURCES})
    add_library(Quayline::${name} ALIAS quayline_${name})
    set(headers ${ARG_SOURCES})
    list(FILTER headers INCLUDE REGEX "\\.h$")
    set(root ${CMAKE_BINARY_DIR}/include/${name})
    quayline_link_headers(${root} ${headers})
    target_include_directories(quayline_${name} PUBLIC ${root})
    target_link_libraries(quayline_${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# quayline_link_headers(<root> <headers...>): <root>/<header> links to the header in the current source
# folder, for each header; nothing else stays under <root>.
function(quayline_link_headers root)
    # A header that left the list (moved to another layer, removed) must stop resolving here.
    file(GLOB_RECURSE existing LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
    foreach(header IN LISTS existing)
        if(NOT header IN_LIST ARGN)
            file(REMOVE ${root}/${header})
        endif()
    endforeach()
    foreach(header IN LISTS ARGN)
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        set(link ${root}/${header})
        if(IS_SYMLINK ${link})
            file(READ_SYMLINK ${link} target)
            if(target STREQUAL source)
                continue()
            endif()
        endif()
        get_filename_component(folder ${link} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${source} ${link} RESULT result SYMBOLIC)
        if(NOT result EQUAL 0)
            # Where symbolic links cannot be made, a copy, taken again whenever the header changes.
            file(COPY_FILE ${source} ${link} ONLY_IF_DIFFERENT)
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
        endif()
    endforeach()
endfunction()

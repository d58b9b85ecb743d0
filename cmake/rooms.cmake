# meridot_rooms(TARGET ROOM...): the headers TARGET offers, to itself and to
# whatever links it: those of each ROOM (a folder of the source tree, spelled
# as the #include lines spell it: "common", "ca/core"; NAME=FOLDER when the
# lines spell the folder otherwise), and no others. Each room is a link in
# build/rooms/TARGET to its folder, and that folder of links is the include
# folder TARGET exports; the include lines keep their "room/header.h" form,
# and a header of a room a target does not link is not found.
function(meridot_rooms target)
  set(rooms ${PROJECT_BINARY_DIR}/rooms/${target})
  foreach(room ${ARGN})
    set(folder ${room})
    if(room MATCHES "^([^=]+)=(.+)$")
      set(room ${CMAKE_MATCH_1})
      set(folder ${CMAKE_MATCH_2})
    endif()
    get_filename_component(parent ${rooms}/${room} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${rooms}/${room} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${rooms}>)
endfunction()

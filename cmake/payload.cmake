# The payload: staged in ${CMAKE_BINARY_DIR}/payload/ (the controller built from its package,
# the two setup scripts copied from payload/), then zipped in a fixed member order, or taken
# from QUORVANTA_PAYLOAD_ZIP (tests wrap launchers around damaged archives that way).
# Both trees stage it: the Windows one embeds it, the host one's end-to-end tests compare with it.
set(QUORVANTA_PAYLOAD_ZIP "" CACHE FILEPATH "Embed this archive instead of zipping the staged payload")
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QUORVANTA_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payload)
set(QUORVANTA_CONTROLLER_APP ${QUORVANTA_PAYLOAD_DIR}/Social_Media_Manager_Standalone.pyw)
file(GLOB_RECURSE QUORVANTA_CONTROLLER_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/controller/poster/*.py)
# The user guide goes in as a page made from its Markdown, with the pictures it shows.
set(QUORVANTA_USER_GUIDE ${PROJECT_SOURCE_DIR}/docs/user-guide.md)
file(GLOB QUORVANTA_GUIDE_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/images/*.png)
list(APPEND QUORVANTA_CONTROLLER_SOURCES ${QUORVANTA_USER_GUIDE} ${QUORVANTA_GUIDE_PICTURES})
# The list of sources is an input too: it changes (and only then) when a file is removed,
# which no remaining source's time shows.
list(JOIN QUORVANTA_CONTROLLER_SOURCES "\n" controller_listing)
set(QUORVANTA_CONTROLLER_LISTING ${CMAKE_BINARY_DIR}/controller_sources.txt)
file(CONFIGURE OUTPUT ${QUORVANTA_CONTROLLER_LISTING} CONTENT "${controller_listing}\n" @ONLY)
# -B: no bytecode cache of the build scripts in the source tree.
add_custom_command(
  OUTPUT ${QUORVANTA_CONTROLLER_APP}
  COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/cmake/make_controller_app.py
          ${QUORVANTA_CONTROLLER_APP} ${PROJECT_SOURCE_DIR}/controller/poster
          ${QUORVANTA_USER_GUIDE}
  DEPENDS ${QUORVANTA_CONTROLLER_SOURCES} ${QUORVANTA_CONTROLLER_LISTING}
          ${PROJECT_SOURCE_DIR}/cmake/make_controller_app.py
          ${PROJECT_SOURCE_DIR}/cmake/make_payload_zip.py
  COMMENT "Building the controller from controller/poster"
  VERBATIM)

set(QUORVANTA_PAYLOAD_FILES ${QUORVANTA_CONTROLLER_APP})
foreach(script setup_requirements.ps1 INSTALL_SOCIAL_POSTER.ps1)
  add_custom_command(
    OUTPUT ${QUORVANTA_PAYLOAD_DIR}/${script}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/payload/${script} ${QUORVANTA_PAYLOAD_DIR}/${script}
    DEPENDS ${PROJECT_SOURCE_DIR}/payload/${script}
    COMMENT "Staging ${script}"
    VERBATIM)
  list(APPEND QUORVANTA_PAYLOAD_FILES ${QUORVANTA_PAYLOAD_DIR}/${script})
endforeach()
add_custom_target(payload_staged ALL DEPENDS ${QUORVANTA_PAYLOAD_FILES})

if(QUORVANTA_PAYLOAD_ZIP)
  set(QUORVANTA_PAYLOAD_ARCHIVE ${QUORVANTA_PAYLOAD_ZIP})
else()
  set(QUORVANTA_PAYLOAD_ARCHIVE ${CMAKE_BINARY_DIR}/payload.zip)
  add_custom_command(
    OUTPUT ${QUORVANTA_PAYLOAD_ARCHIVE}
    COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/cmake/make_payload_zip.py
            ${QUORVANTA_PAYLOAD_ARCHIVE} ${QUORVANTA_PAYLOAD_FILES}
    DEPENDS ${QUORVANTA_PAYLOAD_FILES} ${PROJECT_SOURCE_DIR}/cmake/make_payload_zip.py
    COMMENT "Zipping the payload"
    VERBATIM)
endif()

set(QUORVANTA_PAYLOAD_SOURCE ${CMAKE_BINARY_DIR}/payload_archive.cpp)
add_custom_command(
  OUTPUT ${QUORVANTA_PAYLOAD_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${QUORVANTA_PAYLOAD_ARCHIVE} -DOUTPUT=${QUORVANTA_PAYLOAD_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  DEPENDS ${QUORVANTA_PAYLOAD_ARCHIVE} ${PROJECT_SOURCE_DIR}/cmake/embed_bytes.cmake
  COMMENT "Embedding the payload archive"
  VERBATIM)
add_custom_target(payload_archive DEPENDS ${QUORVANTA_PAYLOAD_ARCHIVE})

# The payload archive: built from payload/ in a fixed member order, or taken from
# QUORVANTA_PAYLOAD_ZIP (tests wrap launchers around damaged archives that way).
set(QUORVANTA_PAYLOAD_ZIP "" CACHE FILEPATH "Embed this archive instead of zipping payload/")

set(QUORVANTA_PAYLOAD_FILES
  ${PROJECT_SOURCE_DIR}/payload/Social_Media_Manager_Standalone.pyw
  ${PROJECT_SOURCE_DIR}/payload/setup_requirements.ps1
  ${PROJECT_SOURCE_DIR}/payload/INSTALL_SOCIAL_POSTER.ps1)

if(QUORVANTA_PAYLOAD_ZIP)
  set(QUORVANTA_PAYLOAD_ARCHIVE ${QUORVANTA_PAYLOAD_ZIP})
else()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QUORVANTA_PAYLOAD_ARCHIVE ${CMAKE_BINARY_DIR}/payload.zip)
  add_custom_command(
    OUTPUT ${QUORVANTA_PAYLOAD_ARCHIVE}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/make_payload_zip.py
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

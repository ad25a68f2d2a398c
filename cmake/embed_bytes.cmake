# Writes INPUT as the launcher's payload array into the C++ source OUTPUT.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
if(hexLength EQUAL 0)
  message(FATAL_ERROR "payload archive ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "#include \"payload_archive.h\"\n\n"
  "namespace quorvanta {\n\n"
  "const unsigned char kPayloadArchive[] = {\n${bytes}\n};\n"
  "const std::size_t kPayloadArchiveSize = sizeof(kPayloadArchive);\n\n"
  "}  // namespace quorvanta\n")

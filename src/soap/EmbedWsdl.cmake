# cmake -DIN=file.wsdl -DOUT=file.cpp -P EmbedWsdl.cmake: writes the WSDL as a byte array behind
# lumivera::qmwServicesWsdl() (SoapWsdl.h).
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "(..)" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUT}"
  "// Generated from QMWServicesService.wsdl by EmbedWsdl.cmake.\n"
  "#include \"soap/SoapWsdl.h\"\n"
  "namespace lumivera {\n"
  "namespace {\nconst char wsdl[] = {${bytes}};\n}\n"
  "std::string_view qmwServicesWsdl() { return {wsdl, sizeof wsdl}; }\n"
  "} // namespace lumivera\n")

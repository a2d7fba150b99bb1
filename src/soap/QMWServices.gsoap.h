// The vendor web service QMWServices as soapcpp2 reads it: the one description from which both the
// program's proxy and the stand-in vendor service are generated. Not a C++ header; never compiled.
//
// The names follow the vendor's endpoint, a SOAP 1.1 RPC/encoded service: service QMWServicesService,
// port QMWServices, every part an xsd:string, an empty SOAPAction.

//gsoap ns service name:      QMWServicesService
//gsoap ns service portName:  QMWServices
//gsoap ns service portType:  QMWServices
//gsoap ns service binding:   QMWServicesSoapBinding
//gsoap ns service namespace: http://DefaultNamespace
//gsoap ns service style:     rpc
//gsoap ns service encoding:  encoded
//gsoap ns service location:  https://localhost/lumivera/webservices/QMWServices.jws
//gsoap ns schema namespace:  http://DefaultNamespace

//gsoap ns service method-action: Wsloginpglumivera ""
int ns__Wsloginpglumivera(std::string Usuario, std::string Senha, std::string Servidor, std::string Porta,
                          std::string &WsloginpglumiveraReturn);

//gsoap ns service method-action: Wslogoffpglumivera ""
int ns__Wslogoffpglumivera(std::string Chave, std::string &WslogoffpglumiveraReturn);

//gsoap ns service method-action: Wsgravalogpglumivera ""
int ns__Wsgravalogpglumivera(std::string Chave, std::string Contrato, std::string BancoDados, std::string Tipo,
                             std::string Conteudo, std::string &WsgravalogpglumiveraReturn);

# Vendor web-service client (filled in with the SOAP client).

# Tests of the vendor web-service client (filled in with the client).

# Fixture "vendor": the stand-in vendor service (filled in with the service).

// AdPlug's players are made with a pointer to the song database of CAdPlug, whose table of
// every player is not built for the page. The database is never set here (nor natively, where
// nothing calls CAdPlug::set_database), so its pointer stays empty.
#include <adplug/adplug.h>

CAdPlugDatabase* CAdPlug::database = nullptr;

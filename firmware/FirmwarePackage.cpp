// The built-in firmware package is this library's resource, ":/firmware/TessaroFW.zkf".
// Its registration is linked in by Qt's resource object library; this file
// only gives the library a source of its own.
namespace TessaroFirmwarePackage
{
int anchor = 0;
}

// Line ends of texts the host program (a Windows program) and the logs keep as CR LF, while Qt's text widgets use LF.
#pragma once
#include <QString>

namespace dorvik::setup {

// Every line break (LF, or CR LF already there) as CR LF.
QString skoncicrlf(QString text);
// Every CR LF as LF, as Qt's text widgets show lines.
QString skoncilf(QString text);

}  // namespace dorvik::setup

// Captions with an accelerator: "&" marks the letter that Alt picks; the caption as shown has no "&".
#pragma once
#include <QString>

namespace dorvik::setup {

// The caption as the user reads it: without the "&" that marks its accelerator ("&&" is one "&").
QString bezakceleratoru(const QString& text);

}  // namespace dorvik::setup

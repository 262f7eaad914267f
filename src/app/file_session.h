// What an interactive session on a picture file adds to the canvas.
#pragma once

namespace quillon {

class FileHost;
class Form1;

// Closing a painting that the file host writes nowhere, or can't write,
// offers "Save as…": the chosen file becomes the host's output. The host
// must outlive the canvas.
void OfferSaveElsewhere(Form1& canvas, FileHost& host);

}  // namespace quillon

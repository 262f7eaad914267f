// What an interactive session on a picture file adds to the canvas.
#pragma once

namespace quillon {

class FileHost;
class Form1;

// Closing a painting that the file host can't write offers "Save as…":
// the chosen file becomes the host's output. So does closing one that it
// writes nowhere (no picture, no --output), where `whenKeptNowhere`: a
// window session asks, a played one keeps to its script. The host must
// outlive the canvas.
void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere);

}  // namespace quillon

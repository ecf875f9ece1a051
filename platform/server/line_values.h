// The reference renderer's line values of a GC: the server's side of the
// oracle, which reads the GC's private record through the frame-buffer
// layer's index (the renderer itself knows nothing of the server).
#pragma once

#include "nfb.h"
#include "oracle/refrender.h"

namespace ref {

// The line values of `gc` for drawing on `d`: its pixels, styles and dashes
// as the frame-buffer layer holds them, with the layer's composite clip.
LineValues lineValuesOf(GCPtr gc, DrawablePtr d);

} // namespace ref

// A deliverable whose code has not been written yet still has to exist as a
// loadable module, so that the driver folder is complete.

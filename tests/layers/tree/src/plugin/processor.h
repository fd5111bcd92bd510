// The target of the planted include.

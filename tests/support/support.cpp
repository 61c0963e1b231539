// Shared test fakes live in this folder.

// Nothing runs here: the tests evaluate the tabs and tab groups APIs in this worker.

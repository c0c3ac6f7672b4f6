// placeholder: FileDialogs

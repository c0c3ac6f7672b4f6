// placeholder: ProfileFile

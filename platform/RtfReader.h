// placeholder: RtfReader

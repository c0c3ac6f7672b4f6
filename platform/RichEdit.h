// placeholder: RichEdit

// placeholder: DocumentText

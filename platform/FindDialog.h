// placeholder: FindDialog

// placeholder: StandardActions

// placeholder: WebBrowser
